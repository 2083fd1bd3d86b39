# Sourced by run.sh and test.sh: makes sure the Debian packages the build needs are installed.
# As root, installs what is missing; otherwise prints the apt-get line and stops.

KORAX_PACKAGES=(cmake ninja-build g++ pkg-config libncurses-dev nlohmann-json3-dev libgtest-dev
                libgmock-dev libbenchmark-dev libpng-dev libsndfile1-dev libsamplerate0-dev libsdl2-dev
                libfftw3-dev libebur128-dev libcli11-dev
                tmux ncurses-term chromium xvfb xdotool x11-apps imagemagick
                libavformat-dev libavcodec-dev libswscale-dev libswresample-dev ffmpeg)

korax_install_packages() {
  local missing=() p
  for p in "${KORAX_PACKAGES[@]}"; do
    if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "These packages are missing. Install them as root, then run this again:" >&2
    echo "  apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]}" >&2
  DEBIAN_FRONTEND=noninteractive apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
}
