#!/usr/bin/env bash
# Makes every asset again, and the pictures of resources/README.md.
# Needs Debian's python3 with python3-pil and the DejaVu fonts; the normal build does not
# run this, it embeds the committed files.
# Usage: resources/tools/make_assets.sh [ASSETS_DIR [DOCS_DIR]]
#        (default: resources/assets and resources/docs)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
assets="${1:-$here/../assets}"
docs="${2:-$here/../docs}"
python=/usr/bin/python3
mkdir -p "$assets" "$docs"

"$python" "$here/make_music.py" "$assets/music.mod"
"$python" "$here/make_logo.py" "$assets/logo.dds" "$docs/logo_preview.png"
"$python" "$here/make_font_strip.py" "$assets/font_strip.png"
"$python" "$here/make_icons.py" "$assets"
"$python" "$here/make_previews.py" "$assets" "$docs"
echo "assets written to $assets"
