# Sourced by the scripts: a private Node.js from scripts/install-deps, when the
# system's is too old, comes first on PATH.
if [ -x "$PWD/.tools/node_modules/.bin/node" ]; then
  export PATH="$PWD/.tools/node_modules/.bin:$PATH"
fi
