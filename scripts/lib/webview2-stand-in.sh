# shellcheck shell=bash
# Installs the stand-in WebView2 runtime into the Wine prefix ($WINEPREFIX) as the Evergreen
# runtime's per-machine installer does: its browser library in a version folder under
# Program Files (x86), and its EdgeUpdate registration in the 32-bit view of the machine's
# registry, where the program's runtime discovery looks first.

WEBVIEW2_PRODUCT_ID='{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
WEBVIEW2_LOCATION='C:\Program Files (x86)\Microsoft\EdgeWebView\Application'
WEBVIEW2_KEY="HKLM\\SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\$WEBVIEW2_PRODUCT_ID"

install_webview2_stand_in() { # install_webview2_stand_in LIBRARY VERSION
  local library=$1 version=$2
  local folder
  folder="$(winepath -u "$WEBVIEW2_LOCATION")/$version/EBWebView/x64"
  mkdir -p "$folder"
  cp "$library" "$folder/EmbeddedBrowserWebView.dll"
  wine reg add "$WEBVIEW2_KEY" /v pv /t REG_SZ /d "$version" /f /reg:32 >/dev/null &&
    wine reg add "$WEBVIEW2_KEY" /v location /t REG_SZ /d "$WEBVIEW2_LOCATION" /f /reg:32 >/dev/null
}

# Takes every installed version away again, as uninstalling the runtime does.
remove_webview2_stand_in() {
  wine reg delete "$WEBVIEW2_KEY" /f /reg:32 >/dev/null 2>&1 || true
  rm -rf "$(winepath -u "$WEBVIEW2_LOCATION")"
}
