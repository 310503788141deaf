#!/bin/sh
# fvn drives --json on this machine's own drive table: JSON that parses, C: on "/", and the
# fields the manual page documents, of the documented types.
#   drives-json-test.sh FVN
set -eu
"${1:?fvn}" drives --json | jq -e '
  (.drives | length > 0)
  and (.drives | any(.letter == "C" and .root == "C:\\" and .mount_point == "/" and (.device | startswith("/"))))
  and (.drives | all(
    (.letter | test("^[A-Z]$")) and (.type | IN("fixed", "removable", "remote", "cdrom", "ram", "unknown"))
    and ([.total_bytes, .free_bytes] | all(type == "number" or type == "null"))
    and ([.mount_point, .device, .file_system, .label, .uuid, .name] | all(type == "string"))
    and (.risks | type == "array")))'
