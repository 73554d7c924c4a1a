#!/usr/bin/env bash
# scripts/install_onnxruntime with $HOME other than the account's home: Maven (a stand-in here)
# takes its home from the account, so the JAR must be looked for where Maven was told to put it.
#   install_onnxruntime_test.sh REPO_ROOT
set -euo pipefail
root=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin" "$tmp/account" "$tmp/home"
cat >"$tmp/bin/mvn" <<'MVN'
#!/usr/bin/env bash
# Maven's local repository: -Dmaven.repo.local when given, else under the account's home.
repo=$ACCOUNT_HOME/.m2/repository
for a in "$@"; do
  case $a in
    -Dmaven.repo.local=*) repo=${a#-Dmaven.repo.local=} ;;
    -Dartifact=*) artifact=${a#-Dartifact=} ;;
  esac
done
IFS=: read -r group id version <<<"$artifact"
dir=$repo/${group//.//}/$id/$version
mkdir -p "$dir"
python3 -c 'import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("ai/onnxruntime/native/linux-x64/libonnxruntime.so", "runtime")' "$dir/$id-$version.jar"
MVN
chmod +x "$tmp/bin/mvn"

install() { HOME=$tmp/home ACCOUNT_HOME=$tmp/account PATH=$tmp/bin:$PATH "$root/scripts/install_onnxruntime" 1.29.0 "$tmp/ort"; }
install
[[ $(cat "$tmp/ort/lib/libonnxruntime.so") == runtime ]] || { echo "library not installed"; exit 1; }
[[ -z $(ls -A "$tmp/account") ]] || { echo "Maven wrote into the account's home"; exit 1; }
# Once there, the JAR is taken without asking Maven again.
rm -rf "$tmp/ort" "$tmp/bin/mvn"
install
[[ $(cat "$tmp/ort/lib/libonnxruntime.so.1.29.0") == runtime ]] || { echo "second install failed"; exit 1; }
echo "ok"
