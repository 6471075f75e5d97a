#!/usr/bin/env bash
# Builds the Debian package of tarnis and tarnis-run with CPack: <build>/package/tarnis_<version>_amd64.deb.
#   bash scripts/package.sh                      Release build in build-release/ (shared with scripts/bench.sh)
#   bash scripts/package.sh --from-build DIR     packages an existing configured tree instead (CI packages its
#                                                RelWithDebInfo tree so; cpack strips the debug information)
#   --check                                      then unpacks the package into a clean root (dpkg -x), checks the
#                                                desktop entry and icons, and runs the installed tarnis-run on the
#                                                example with a temporary home folder
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
from=""
check=0
while [ $# -gt 0 ]; do
  case "$1" in
    --from-build) from="${2:?--from-build 需要一个构建目录}"; shift 2 ;;
    --check) check=1; shift ;;
    *) echo "未知参数: $1" >&2; exit 2 ;;
  esac
done
"$root/scripts/install-deps.sh"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR=1
if [ -z "$from" ]; then
  build="$root/build-release"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNIS_BUILD_TESTS=OFF >/dev/null
else
  build="$(cd "$from" && pwd)"
  cmake "$build" >/dev/null # the packaging rules may have changed since the tree was configured
fi
nice cmake --build "$build" --parallel "$(nproc)" --target tarnis tarnis-run
out="$build/package"
rm -rf "$out"
mkdir -p "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
deb="$(ls "$out"/tarnis_*.deb)"
echo "$deb"
[ "$check" -eq 1 ] || exit 0

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "安装包检查失败: $*" >&2; exit 1; }
depends="$(dpkg-deb --field "$deb" Depends)"
for needed in libqt6webenginecore6 libqt6webenginecore6-bin libmozjs-102 libsodium fonts-noto-cjk; do
  grep -q "$needed" <<<"$depends" || fail "依赖中缺少 $needed: $depends"
done
dpkg -x "$deb" "$scratch/root"
usr="$scratch/root/usr"
[ "$(ls "$usr/bin")" = "$(printf 'tarnis\ntarnis-run')" ] || fail "/usr/bin 中应只有 tarnis 与 tarnis-run"
desktop-file-validate "$usr/share/applications/tarnis.desktop" || fail "桌面文件无效"
for size in 16 24 32 48 64 128 256; do
  [ -s "$usr/share/icons/hicolor/${size}x${size}/apps/tarnis.png" ] || fail "缺少 ${size}x${size} 图标"
done
[ -s "$usr/share/icons/hicolor/scalable/apps/tarnis.svg" ] || fail "缺少矢量图标"

# The installed runner, as a user would start it: a home of its own, no display, no overrides.
mkdir -p "$scratch/home"
run_installed() {
  env -i PATH="$PATH" HOME="$scratch/home" LANG=C.UTF-8 XDG_RUNTIME_DIR="$scratch/runtime" \
    "$usr/bin/tarnis-run" "$@"
}
mkdir -p "$scratch/runtime" && chmod 700 "$scratch/runtime"
run_installed --example --timeout 180 >"$scratch/report.json" 2>"$scratch/errors.txt" \
  || { cat "$scratch/errors.txt" >&2; fail "示例任务没有正常结束"; }
python3 - "$scratch/report.json" <<'PY' || fail "示例任务的结果不对"
import json, sys
report = json.load(open(sys.argv[1], encoding="utf-8"))
assert report["state"] == "stopped" and report["failed"] is None, report["failed"]
tables = [[row["local"] for row in rows] for rows in report["tables"].values()]
clean = [rows for rows in tables if rows and set(rows[0]) == {"名称", "价格"}]
assert clean and len(clean[0]) == 6, tables
assert clean[0][0] == {"名称": "无线鼠标", "价格": 89.9}, clean[0][0]
assert all(isinstance(row["价格"], (int, float)) for row in clean[0]), clean[0]
print("示例任务: %d 条商品" % len(clean[0]))
PY
# An installed copy keeps its stores in the user's data folder, never beside the program (even for root).
status=0
run_installed >/dev/null 2>"$scratch/errors.txt" || status=$?
[ "$status" -eq 2 ] && grep -q "没有任务" "$scratch/errors.txt" || fail "无任务时应报告“没有任务”(退出码 $status)"
[ "$(ls "$usr/bin")" = "$(printf 'tarnis\ntarnis-run')" ] || fail "运行在 /usr/bin 中留下了文件"
echo "安装包检查通过: $(basename "$deb")"
