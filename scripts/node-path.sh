# Sourced by the scripts.
# A private Node.js from scripts/install-deps, when the system's is too old or
# missing, comes first on PATH.
if [ -x "$PWD/.tools/node-private/bin/node" ]; then
  export PATH="$PWD/.tools/node-private/bin:$PATH"
fi
# Node trusts only the authorities compiled into it; the system's certificate
# store also holds those this machine added (a company proxy's, a TLS-inspecting
# gateway's). Every Node the scripts start, npm and the page build included,
# takes the store too, unless the user chose otherwise. npm replaces Node's list
# with its own cafile setting when one is set anywhere, so it gets the store by
# that name as well.
for ca_bundle in "${SSL_CERT_FILE:-}" /etc/ssl/certs/ca-certificates.crt; do
  if [ -n "$ca_bundle" ] && [ -r "$ca_bundle" ]; then
    export NODE_EXTRA_CA_CERTS="${NODE_EXTRA_CA_CERTS:-$ca_bundle}"
    export npm_config_cafile="${npm_config_cafile:-$ca_bundle}"
    break
  fi
done
unset ca_bundle
