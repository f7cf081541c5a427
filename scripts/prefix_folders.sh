# Sourced by scripts that make wine prefixes.
# own_user_folders PREFIX: wine links the user's Desktop, Documents and the
# like to the host's home folder; make them folders of the prefix, so what a
# program writes there (play's desktop shortcut) stays inside the prefix.
own_user_folders() {
  local link
  for link in "$1"/drive_c/users/*/*; do
    if [ -L "$link" ]; then rm "$link" && mkdir "$link"; fi
  done
}
