# Sourced by the wheel scripts. cpython 3.X: prints the path of that CPython, pyenv's newest
# patch release of it (under $PYENV_ROOT, default ~/.pyenv), else the one that
# scripts/debian_cpython.sh built or unpacked into build/deps/cpython (3.14, 3.15, and the
# free-threaded 3.Xt such as 3.14t), else python3.X on PATH, or nothing.
cpython() {
  local dir built
  dir=$(ls -d "${PYENV_ROOT:-$HOME/.pyenv}/versions/$1".[0-9]* 2>/dev/null | sort -V | tail -1)
  built=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/deps/cpython/$1/bin/python$1
  if [ -n "$dir" ] && [ -x "$dir/bin/python$1" ]; then echo "$dir/bin/python$1"
  elif "$built" -c '' 2>/dev/null; then echo "$built"
  else command -v "python$1" || true; fi
}
