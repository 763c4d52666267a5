# For scripts that source this file and build the program.

# huge_pages_on_request: whether the kernel gives transparent huge pages only
# to mappings that ask for them, the one case where asking changes anything.
huge_pages_on_request() {
  grep -qs '\[madvise\]' /sys/kernel/mm/transparent_hugepage/enabled
}

# with_huge_pages FOLDER COMMAND...: runs a build command with its compilers'
# large memory, and the precompiled headers they read, in transparent huge
# pages, where the kernel gives them only on request (scripts/lib/huge-pages.c
# says why; a build file by file takes two fifths less processor time so,
# measured). The preloaded library is built in FOLDER. Elsewhere,
# or when it cannot be built, the command runs as it is.
with_huge_pages() {
  local folder=$1 src lib
  shift
  src="$(dirname "${BASH_SOURCE[0]}")/huge-pages.c"
  if ! huge_pages_on_request; then
    "$@"
    return
  fi
  mkdir -p "$folder"
  # Absolute: the build's programs run in folders of their own.
  lib=$(cd "$folder" && pwd)/huge-pages.so
  if [ "$lib" -nt "$src" ] || cc -O2 -Wall -Wextra -Werror -shared -fPIC -o "$lib" "$src"; then
    LD_PRELOAD="$lib${LD_PRELOAD:+:$LD_PRELOAD}" "$@"
  else
    "$@"
  fi
}
