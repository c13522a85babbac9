#!/usr/bin/env bash
# The compilers of the x86-64 wheels: zig's clang (the `ziglang` package of PyPI, pinned below)
# targeting glibc 2.17, with its own static libc++, libc++abi and libunwind, so that a module
# needs nothing of the machine's but libc and libm of glibc 2.17 or later (manylinux2014).
#   scripts/zig_toolchain.sh       installs it once into build/deps/zig (a venv of its own) and
#                                  prints the directory of its tools:
#     bin/cc bin/c++ bin/ar bin/ranlib   the compilers and archivers, for configure and CMake
#     toolchain.cmake                    the same for CMake (CMAKE_TOOLCHAIN_FILE)
#     licenses/                          the licence texts of what it links in statically
# The compilers give clang the optimisation asked for: zig's driver hands clang -O2 for any of
# -O2, -O3 or -Ofast and keeps frame pointers in every function; the wrappers pass the last -O
# given on to clang itself and omit frame pointers as GCC does, unless -fno-omit-frame-pointer
# is asked for. zig's driver also gives clang the full feature list of the baseline CPU, with
# evex512 switched off, so that no function of a target("avx512...") attribute (Highway's
# AVX-512 kernels) compiles: -mevex512 restores it, which enables no instruction by itself.
# BLENDMIX_ZIG_FLAGS, if set, is appended to every command (for trials of other flags).
set -euo pipefail
cd "$(dirname "$0")/.."
zig_version=0.15.2
target=x86_64-linux-gnu.2.17
dir=$PWD/build/deps/zig
recipe="$zig_version $target $(sha256sum "$0" | cut -c1-16)"
if [ -f "$dir/recipe" ] && [ "$(cat "$dir/recipe")" = "$recipe" ]; then
  echo "$dir"
  exit 0
fi

rm -rf "$dir"
python3 -m venv "$dir/venv"
"$dir/venv/bin/python" -m pip install -q --disable-pip-version-check "ziglang==$zig_version" >&2
zig=$("$dir/venv/bin/python" -c 'import ziglang, os; print(os.path.join(os.path.dirname(ziglang.__file__), "zig"))')
[ "$("$zig" version)" = "$zig_version" ] || { echo "zig_toolchain.sh: $zig is not zig $zig_version" >&2; exit 1; }
lib=$(dirname "$zig")/lib

mkdir -p "$dir/bin" "$dir/cache"
for tool in cc c++; do
  cat > "$dir/bin/$tool" <<EOF
#!/usr/bin/env bash
# zig $zig_version's clang for $target (scripts/zig_toolchain.sh).
export ZIG_GLOBAL_CACHE_DIR="$dir/cache" ZIG_LOCAL_CACHE_DIR="$dir/cache"
compile=0 opt= frame=-fomit-frame-pointer
for arg in "\$@"; do
  case \$arg in
    -c|-S|-E) compile=1 ;;
    -O|-O[0-9sgz]|-Ofast) opt=\$arg ;;
    -fno-omit-frame-pointer) frame= ;;
  esac
done
extra=()
if [ \$compile -eq 1 ]; then
  [ -z "\$opt" ] || extra+=(-Xclang "\$opt")
  [ -z "\$frame" ] || extra+=("\$frame")
  extra+=(-mevex512)
fi
exec "$zig" $tool -target $target "\$@" "\${extra[@]}" \$BLENDMIX_ZIG_FLAGS
EOF
done
for tool in ar ranlib; do
  printf '#!/bin/sh\nexec "%s" %s "$@"\n' "$zig" "$tool" > "$dir/bin/$tool"
done
chmod +x "$dir/bin/"*
cat > "$dir/toolchain.cmake" <<EOF
set(CMAKE_C_COMPILER "$dir/bin/cc")
set(CMAKE_CXX_COMPILER "$dir/bin/c++")
set(CMAKE_AR "$dir/bin/ar" CACHE FILEPATH "")
set(CMAKE_RANLIB "$dir/bin/ranlib" CACHE FILEPATH "")
EOF
for part in libcxx libcxxabi libunwind; do
  name=${part/cxx/c++}
  mkdir -p "$dir/licenses/$name-zig-$zig_version"
  cp "$lib/$part/LICENSE.TXT" "$dir/licenses/$name-zig-$zig_version/"
done
echo "$recipe" > "$dir/recipe"
echo "$dir"
