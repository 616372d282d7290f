#!/usr/bin/env bash
# Makes a throwaway code-signing key pair for one build directory:
#
#   OUT/trust-anchors/tolvane-build-ca.pem   the CA certificate (the trust anchor)
#   OUT/signer.pem                           the code-signing certificate, OU=TEAM
#   OUT/signer.key                           its private key (mode 0600)
#
# The CA's private key is deleted once the signing certificate is issued, so
# the anchor vouches for this one key and nothing else. Nothing made here is
# ever committed: OUT lies in the build directory.
#
# usage: make-signing-key.sh OUT TEAM
set -euo pipefail
out=${1:?usage: make-signing-key.sh OUT TEAM}
team=${2:?usage: make-signing-key.sh OUT TEAM}

if [[ -s "$out/signer.key" && -s "$out/signer.pem" && -s "$out/trust-anchors/tolvane-build-ca.pem" ]]; then
  exit 0
fi

umask 077
mkdir -p "$out/trust-anchors"
work=$(mktemp -d "$out/.work.XXXXXX")
trap 'rm -rf "$work"' EXIT

openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -sha256 -days 3650 \
  -subj "/O=Tolvane Build/CN=Tolvane Build CA" \
  -addext "basicConstraints=critical,CA:TRUE,pathlen:0" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null

openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -sha256 \
  -subj "/O=Tolvane Build/OU=$team/CN=Tolvane Build Code Signing" \
  -keyout "$work/signer.key" -out "$work/signer.csr" 2>/dev/null

cat > "$work/signer.ext" <<EXT
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=critical,codeSigning
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
EXT
openssl x509 -req -in "$work/signer.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -set_serial "0x$(openssl rand -hex 16)" \
  -days 3650 -sha256 -extfile "$work/signer.ext" -out "$work/signer.pem" 2>/dev/null

# Anchors must not be writable by group or others; the key readable by its owner only.
chmod 0755 "$out/trust-anchors"
install -m 0644 "$work/ca.pem" "$out/trust-anchors/tolvane-build-ca.pem"
install -m 0644 "$work/signer.pem" "$out/signer.pem"
install -m 0600 "$work/signer.key" "$out/signer.key"
