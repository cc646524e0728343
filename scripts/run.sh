#!/usr/bin/env bash
# Builds the launcher and runs it: on your display when there is one, otherwise under Xvfb,
# saving a screenshot.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh" "$root/build"

if [[ -n "${DISPLAY:-}" ]]; then
  exec "$root/build/KovaLauncher"
fi

shots="$root/build/screenshots"
mkdir -p "$shots"
display=:$(( 90 + RANDOM % 100 ))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$launcher" "$xvfb" 2>/dev/null || true' EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

"$root/build/KovaLauncher" &
launcher=$!
window=""
for _ in $(seq 100); do
  window=$(xdotool search --name '^KOVA Launcher$' 2>/dev/null | head -n1) && [[ -n $window ]] && break
  sleep 0.1
done
sleep 2
/usr/bin/import -window "$window" "$shots/launcher.png"
echo "Screenshot of the launcher window: $shots/launcher.png"
