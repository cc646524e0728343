#!/usr/bin/env bash
# Publishes a sample release into the local release host's folder: the sample client packed as
# a zip (bin/kova-client), a sample Gateway installer, and both manifests written by kova-release
# and signed with minisign (MANIFEST.minisig beside each).
#
#   scripts/publish-sample-release.sh [options]
#     --root DIR                    host folder (default .local/release-host/www)
#     --build DIR                   build folder with kova-release and kova-sample-client (default build)
#     --base-url URL                address the host serves ROOT at (default https://localhost:8443)
#     --version V                   client version (default 2026.7.24)
#     --minimum-version V           lowest supported client version (default 2026.7.1)
#     --arg A                       client argument, repeatable; replaces the default
#                                   --windowed and "--profile=demo user"
#     --gateway-version V           Gateway version (default 2026.7.24, the build's own)
#     --gateway-minimum-version V   lowest supported Gateway version (default 2026.7.1)
#     --installer FILE              Gateway installer to publish (default: a sample script)
#     --upgrade-url URL             full-edition page (default BASE/full-edition/)
#     --full-version V              newest full-edition version (default 2026.8.0)
#     --no-upgrade                  publish no upgrade offer
#     --payload DIR                 also pack the files of DIR (hard-linked where possible);
#                                   files named *.pak are stored, not compressed
#     --delta-index                 also publish the archive's block index, ARCHIVE.zsync beside it,
#                                   named in the client manifest: launchers that have an earlier
#                                   version then fetch only the blocks they lack
#     --signing-key FILE            minisign secret key (default: the local host's development key,
#                                   .local/release-host/signing/minisign.key, made if missing)
#
# Artifacts are kept per version (releases/clients/kova-demo/V/, releases/gateway/demo/V/). They
# are published first, the manifests last, each file through a temporary name and a rename, so a
# launcher never reads a manifest that names an artifact not yet there, nor half a file.
# An artifact's address never gets new bytes: the archive is packed reproducibly (sorted entries,
# fixed times and modes), so publishing the same version again finds identical files and leaves
# them alone; different contents under a published version are refused.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
root=$repo/.local/release-host/www
build=$repo/build
base_url=https://localhost:8443
version=2026.7.24
minimum_version=2026.7.1
gateway_version=2026.7.24
gateway_minimum_version=2026.7.1
installer=""
upgrade_url=""
full_version=2026.8.0
upgrade=1
payload=""
delta_index=0
signing_key=""
client_args=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --root) root=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --base-url) base_url=${2%/}; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --minimum-version) minimum_version=$2; shift 2 ;;
    --arg) client_args+=("$2"); shift 2 ;;
    --gateway-version) gateway_version=$2; shift 2 ;;
    --gateway-minimum-version) gateway_minimum_version=$2; shift 2 ;;
    --installer) installer=$2; shift 2 ;;
    --upgrade-url) upgrade_url=$2; shift 2 ;;
    --full-version) full_version=$2; shift 2 ;;
    --no-upgrade) upgrade=0; shift ;;
    --payload) payload=$2; shift 2 ;;
    --delta-index) delta_index=1; shift ;;
    --signing-key) signing_key=$2; shift 2 ;;
    -h|--help) sed -n '2,33p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "publish-sample-release: unknown argument: $1" >&2; exit 2 ;;
  esac
done
(( ${#client_args[@]} )) || client_args=(--windowed "--profile=demo user")
[[ -n $upgrade_url ]] || upgrade_url=$base_url/full-edition/

die() { echo "publish-sample-release: $*" >&2; exit 1; }

tool=$build/tools/kova-release
client_binary=$build/tools/sampleclient/kova-sample-client
[[ -x $tool && -x $client_binary ]] ||
  die "kova-release or kova-sample-client is missing in $build (build first: bash scripts/setup.sh)"
command -v zip >/dev/null 2>&1 || die "the zip command is missing (bash scripts/setup.sh installs it)"
command -v minisign >/dev/null 2>&1 || die "minisign is missing (bash scripts/setup.sh installs it)"
if [[ -z $signing_key ]]; then
  signing_key=$(dirname "$(bash "$repo/scripts/release-host.sh" key)")/minisign.key
fi
[[ -f $signing_key ]] || die "no such signing key: $signing_key"

# The time stored for every file the archive is made of here.
packed_time=${SOURCE_DATE_EPOCH:-1784851200}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$root"
root=$(cd "$root" && pwd)

# The client archive: the real binary beside a start script that tells it its release version.
package=$work/client
mkdir -p "$package/bin"
cp "$client_binary" "$package/bin/kova-sample-client"
cat >"$package/bin/kova-client" <<EOF
#!/bin/sh
# Starts the KOVA sample client $version from wherever this release was extracted.
KOVA_SAMPLE_CLIENT_VERSION='$version' exec "\$(dirname "\$0")/kova-sample-client" "\$@"
EOF
# Debug symbols are of no use to whoever runs the sample; they only make the archive larger.
command -v strip >/dev/null 2>&1 && strip "$package/bin/kova-sample-client"
chmod 755 "$package/bin/kova-client" "$package/bin/kova-sample-client"
printf 'KOVA sample client %s\nStart bin/kova-client.\n' "$version" >"$package/README.txt"
chmod 644 "$package/README.txt"
# Times are stored as they are: the files made here get a fixed one (payload files keep theirs,
# hard links share them with the originals).
touch -d "@$packed_time" "$package/README.txt" "$package/bin/kova-client" "$package/bin/kova-sample-client"
if [[ -n $payload ]]; then
  [[ -d $payload ]] || die "no such payload folder: $payload"
  cp -al "$payload/." "$package/" 2>/dev/null || cp -a "$payload/." "$package/"
fi
# The temporary name is beside the final one: a rename within one folder is atomic, a move from
# another file system is a copy that a reader could see half done.
publish_file() {
  local source=$1 target=$2
  mkdir -p "$(dirname "$target")"
  cp "$source" "$target.new"
  mv "$target.new" "$target"
}

# Hosts and caches keep an artifact for good: its address may get its first bytes, never others.
publish_artifact() {
  local source=$1 rel=$2
  if [[ -e $root/$rel ]]; then
    cmp -s "$source" "$root/$rel" || die "$base_url/$rel already published with other contents; publish a new version"
    return 0
  fi
  publish_file "$source" "$root/$rel"
}

client_rel=releases/clients/kova-demo/$version/kova-demo_$version.zip
# Same files, same bytes: entries in one order, folders with one time and mode, local times in UTC.
find "$package" -type d -exec chmod 755 {} + -exec touch -d "@$packed_time" {} +
(cd "$package" && find . -mindepth 1 | LC_ALL=C sort | TZ=UTC zip -qX -n .pak "$work/client.zip" -@)
publish_artifact "$work/client.zip" "$client_rel"

if [[ -z $installer ]]; then
  installer=$work/gateway-setup.sh
  cat >"$installer" <<EOF
#!/bin/sh
# Sample KOVA Gateway $gateway_version installer: it installs nothing.
echo "KOVA Gateway $gateway_version sample installer started with: \$*"
EOF
fi
[[ -f $installer ]] || die "no such installer: $installer"
gateway_rel=releases/gateway/demo/$gateway_version/gateway-setup-$gateway_version.exe
publish_artifact "$installer" "$gateway_rel"

if (( upgrade )) && [[ $upgrade_url == "$base_url/full-edition/" ]]; then
  printf '<!doctype html>\n<title>KOVA full edition</title>\n<h1>KOVA full edition %s</h1>\n' \
    "$full_version" >"$work/full-edition.html"
  publish_file "$work/full-edition.html" "$root/full-edition/index.html"
fi

# Both manifests are written from the published artifacts and signed under their published names
# (minisign's trusted comment names the file it signed) before either goes out.
manifests=$work/manifests
mkdir -p "$manifests"
client_arguments=()
for argument in "${client_args[@]}"; do client_arguments+=("--arg=$argument"); done
# The index is written beside the published archive (through a rename) before the manifest
# that names it goes out.
(( delta_index )) && client_arguments+=(--delta-index-url "$base_url/$client_rel.zsync")
client_written=$("$tool" client --artifact "$root/$client_rel" --version "$version" \
  --minimum-version "$minimum_version" --url "$base_url/$client_rel" --exe bin/kova-client \
  "${client_arguments[@]}" --output "$manifests/client-kova-demo.json")

upgrade_arguments=()
(( upgrade )) && upgrade_arguments=(--upgrade-url "$upgrade_url" --full-version "$full_version")
gateway_written=$("$tool" gateway --installer "$root/$gateway_rel" --version "$gateway_version" \
  --minimum-version "$gateway_minimum_version" --url "$base_url/$gateway_rel" "${upgrade_arguments[@]}" \
  --output "$manifests/gateway-demo.json")

for manifest in client-kova-demo.json gateway-demo.json; do
  minisign -S -s "$signing_key" -m "$manifests/$manifest" >/dev/null </dev/null ||
    die "minisign could not sign $manifest with $signing_key (an encrypted key needs its password)"
done

# Each signature goes out just before its manifest; the manifest, which names the artifacts, last.
for manifest in client-kova-demo.json gateway-demo.json; do
  publish_file "$manifests/$manifest.minisig" "$root/releases/manifests/$manifest.minisig"
  publish_file "$manifests/$manifest" "$root/releases/manifests/$manifest"
done
# kova-release named the files it wrote in the work folder; they are now published here.
echo "${client_written//"$manifests/"/"$root/releases/manifests/"}"
echo "${gateway_written//"$manifests/"/"$root/releases/manifests/"}"

echo "Published client $version and Gateway $gateway_version into $root"
