#!/usr/bin/env python3
"""Builds the static libraries that the Windows and macOS wheels link in, with CMake alone (no
POSIX shell, autoconf or apt-get there):
  SDL 1.2.15: its surfaces only, by cmake/sdl_surfaces (the subsystems and sources that
              scripts/static_deps.sh configures on Linux), so the modules need no SDL at run time;
  Highway 1.0.3: the library alone (no contrib, tests or examples).
The sources are the Debian source packages that scripts/static_deps.sh pins, each file checked
against its SHA-256 there (the one list of pins), with Debian's patch series applied by
`git apply`. They must be in build/deps/src: `scripts/static_deps.sh --fetch` on a Debian 12 host
puts them there (the wheels workflow does so in a Debian container and hands them on).

    python scripts/static_deps_cmake.py [--toolchain FILE] [--arch ARCH] [--name NAME]

installs into build/deps/NAME/prefix (lib/pkgconfig/sdl.pc, lib/cmake/hwy) and the licence texts
into build/deps/NAME/licenses; NAME defaults to this platform and machine (e.g. windows-amd64,
macos-arm64). --arch sets CMAKE_OSX_ARCHITECTURES on macOS. A second run of the same recipe does
nothing. Release builds with CMake's default generator and compiler (MSVC on Windows), or those
of the toolchain file; MACOSX_DEPLOYMENT_TARGET, if set, reaches both builds through CMake.
"""
import argparse
import hashlib
import os
import platform
import re
import shutil
import subprocess
import sys
import tarfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DEPS = ROOT / "build" / "deps"
SURFACES = ROOT / "cmake" / "sdl_surfaces"


def pins():
    """{file: sha256} of the source packages, from scripts/static_deps.sh."""
    text = (ROOT / "scripts" / "static_deps.sh").read_text()
    found = dict(re.findall(r'^\s*"(\S+) ([0-9a-f]{64})"\s*$', text, re.M))
    for prefix in ("libsdl1.2_", "highway_"):
        names = [n for n in found if n.startswith(prefix)]
        if len(names) != 2:
            sys.exit(f"static_deps_cmake.py: scripts/static_deps.sh pins {names} for {prefix}*")
    return found


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def checked(name, want):
    path = DEPS / "src" / name
    if not path.exists():
        sys.exit(f"static_deps_cmake.py: no {path}: run scripts/static_deps.sh --fetch on a "
                 "Debian 12 host and copy build/deps/src here")
    if sha256(path) != want:
        sys.exit(f"static_deps_cmake.py: {path} differs from its pinned SHA-256")
    return path


def extract(archive, into, strip):
    with tarfile.open(archive) as tar:
        members = []
        for member in tar.getmembers():
            parts = Path(member.name).parts[strip:]
            if not parts or ".." in parts or member.issym() or member.islnk():
                continue  # neither tree holds links; nothing may land outside `into`
            member.name = str(Path(*parts))
            members.append(member)
        if hasattr(tarfile, "data_filter"):
            tar.extractall(into, members, filter="data")
        else:
            tar.extractall(into, members)


def unpack(name, orig, debian, out):
    """The upstream tree with Debian's patch series applied, in out/src/name."""
    src = out / "src" / name
    shutil.rmtree(src, ignore_errors=True)
    src.mkdir(parents=True)
    extract(orig, src, 1)
    extract(debian, src, 0)
    # Outside any repository (the ceiling stops git at src's parent), git apply is a patch(1)
    # that every build host has; the files keep their line ends whatever git's settings.
    env = dict(os.environ, GIT_CEILING_DIRECTORIES=str(src.parent))
    for line in (src / "debian" / "patches" / "series").read_text().splitlines():
        patch = line.split("#")[0].split()
        if patch:
            subprocess.run(["git", "-c", "core.autocrlf=false", "apply", "-p1",
                            "--whitespace=nowarn", str(src / "debian" / "patches" / patch[0])],
                           cwd=src, env=env, check=True)
    return src


def cmake(source, build, prefix, common, extra, log):
    steps = [["cmake", "-S", str(source), "-B", str(build), *common, *extra,
              f"-DCMAKE_INSTALL_PREFIX={prefix}", "-Wno-dev"],
             ["cmake", "--build", str(build), "--config", "Release",
              "-j", str(min(os.cpu_count() or 1, 6))],
             ["cmake", "--install", str(build), "--config", "Release"]]
    with open(log, "a") as out:
        for step in steps:
            out.write("$ " + " ".join(step) + "\n")
            out.flush()
            if subprocess.run(step, stdout=out, stderr=subprocess.STDOUT).returncode != 0:
                out.close()
                sys.stderr.write("".join(open(log).readlines()[-30:]))
                sys.exit(f"static_deps_cmake.py: {step[1]} {step[2]} failed (log: {log})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--toolchain", type=Path, help="a CMake toolchain file (cross builds)")
    parser.add_argument("--arch", help="macOS: the architectures to build for "
                        "(CMAKE_OSX_ARCHITECTURES, e.g. 'x86_64;arm64')")
    parser.add_argument("--name", help="build/deps/NAME (default: platform-machine)")
    args = parser.parse_args()
    system = {"darwin": "macos", "win32": "windows"}.get(sys.platform, sys.platform)
    name = args.name or f"{system}-{(args.arch or platform.machine()).lower()}"
    out = DEPS / name
    prefix = out / "prefix"

    common = ["-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_POSITION_INDEPENDENT_CODE=ON"]
    if args.toolchain:
        common.append(f"-DCMAKE_TOOLCHAIN_FILE={args.toolchain.resolve()}")
    if args.arch and sys.platform == "darwin":
        common.append(f"-DCMAKE_OSX_ARCHITECTURES={args.arch}")

    pinned = pins()
    recipe = hashlib.sha256()
    for path in [Path(__file__), SURFACES / "CMakeLists.txt", SURFACES / "sdl_config.h",
                 *([args.toolchain] if args.toolchain else [])]:
        recipe.update(path.read_bytes())
    recipe.update(repr((sorted(pinned.items()), common,
                        os.environ.get("MACOSX_DEPLOYMENT_TARGET"))).encode())
    recipe = recipe.hexdigest()[:16]
    if (out / "recipe").exists() and (out / "recipe").read_text().strip() == recipe:
        return
    files = {n: checked(n, sha) for n, sha in pinned.items()}

    def pinned_file(prefix, suffix):
        return next(p for n, p in files.items() if n.startswith(prefix) and n.endswith(suffix))

    shutil.rmtree(out, ignore_errors=True)
    (out / "licenses").mkdir(parents=True)
    log = out / "build.log"

    print(f"static_deps_cmake.py: SDL 1.2.15 surfaces for {name}", flush=True)
    sdl = unpack("sdl", pinned_file("libsdl1.2_", ".orig.tar.gz"),
                 pinned_file("libsdl1.2_", ".debian.tar.xz"), out)
    shutil.copyfile(SURFACES / "sdl_config.h", sdl / "include" / "SDL_config.h")
    cmake(SURFACES, out / "build" / "sdl", prefix, common, [f"-DSDL_SOURCE_DIR={sdl}"], log)
    licences = out / "licenses" / "SDL-1.2.15"
    licences.mkdir()
    for text in (sdl / "COPYING", sdl / "debian" / "copyright"):
        shutil.copy(text, licences)

    print(f"static_deps_cmake.py: Highway 1.0.3 for {name}", flush=True)
    hwy = unpack("highway", pinned_file("highway_", ".orig.tar.gz"),
                 pinned_file("highway_", ".debian.tar.xz"), out)
    cmake(hwy, out / "build" / "highway", prefix, common,
          # Hidden, as SDL's: what a module links in stays inside it.
          ["-DCMAKE_CXX_VISIBILITY_PRESET=hidden", "-DCMAKE_VISIBILITY_INLINES_HIDDEN=ON",
           "-DCMAKE_INSTALL_LIBDIR=lib", "-DBUILD_SHARED_LIBS=OFF", "-DBUILD_TESTING=OFF",
           "-DHWY_ENABLE_CONTRIB=OFF", "-DHWY_ENABLE_EXAMPLES=OFF", "-DHWY_ENABLE_TESTS=OFF"], log)
    licences = out / "licenses" / "highway-1.0.3"
    licences.mkdir()
    for text in (hwy / "LICENSE", hwy / "debian" / "copyright"):
        shutil.copy(text, licences)

    shutil.rmtree(out / "src")
    shutil.rmtree(out / "build")
    (out / "recipe").write_text(recipe + "\n")


if __name__ == "__main__":
    main()
