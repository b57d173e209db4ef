#!/usr/bin/env bash
# Proves that cmake/Layers.cmake stops a configuration whose targets link upwards: a tiny
# project where the platform links the toolkit must fail to configure, and the same project
# linking downwards must configure. Usage: tools/check_cmake_layers.sh [SOURCE_ROOT]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# $1: folder, $2: the link line between the fake targets
make_project() {
  mkdir -p "$1"
  cat > "$1/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(layer_probe NONE)
add_library(vx_base INTERFACE)
add_library(vx_platform INTERFACE)
add_library(vx_toolkit INTERFACE)
add_library(vx_helper INTERFACE)
target_link_libraries(vx_platform INTERFACE vx_base)
target_link_libraries(vx_toolkit INTERFACE vx_platform)
$2
include("$root/cmake/Layers.cmake")
vx_check_layers()
CMAKE
}

make_project "$work/down" ""
# Upward through a target of no layer, to show the walk is transitive.
make_project "$work/up" "target_link_libraries(vx_helper INTERFACE vx_toolkit)
target_link_libraries(vx_platform INTERFACE vx_helper)"

if ! cmake -S "$work/down" -B "$work/down/build" >"$work/down.log" 2>&1; then
  cat "$work/down.log" >&2
  echo "a project that links downwards failed to configure" >&2
  exit 1
fi
if cmake -S "$work/up" -B "$work/up/build" >"$work/up.log" 2>&1; then
  echo "a platform target linking the toolkit configured without error" >&2
  exit 1
fi
if ! grep -q "Layer violation: vx_platform (layer 1) links vx_toolkit (layer 2)" "$work/up.log"; then
  cat "$work/up.log" >&2
  echo "the configuration failed for another reason" >&2
  exit 1
fi
echo "upward links stop the configuration"
