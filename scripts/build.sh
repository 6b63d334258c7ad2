#!/usr/bin/env bash
# Installs what is needed, builds zor-ta.clap in Release, installs it into ~/.clap/
# and renders a demo through the plug-in's own CLAP entry.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build/release" -DCMAKE_BUILD_TYPE=Release -DZORTA_TESTS=OFF
cmake --build "$top/build/release" -j"$(nproc)"
mkdir -p "$HOME/.clap"
cp "$top/build/release/zorta/zor-ta.clap" "$HOME/.clap/zor-ta.clap"
echo "installed $HOME/.clap/zor-ta.clap"
if [ -x "$top/build/release/tools/clap-render/clap-render" ]; then
  "$top/build/release/tools/clap-render/clap-render" --demo "$top/build/demo.wav" "$HOME/.clap/zor-ta.clap"
fi
