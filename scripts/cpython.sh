# Sourced by the wheel scripts. cpython 3.X: prints the path of that CPython, pyenv's newest
# patch release of it (under $PYENV_ROOT, default ~/.pyenv) else python3.X on PATH, or nothing.
cpython() {
  local dir
  dir=$(ls -d "${PYENV_ROOT:-$HOME/.pyenv}/versions/$1".[0-9]* 2>/dev/null | sort -V | tail -1)
  if [ -n "$dir" ] && [ -x "$dir/bin/python$1" ]; then echo "$dir/bin/python$1"
  else command -v "python$1" || true; fi
}
