#!/bin/sh
# The browser edition's build and tests, run only where they can be: the site's npm packages
# (npm ci --prefix web), each at the version web/package.json names, are looked for each time, so
# that installing them is enough for the next make test, without a new configure.
#   when_ready.sh --build COMMAND...  COMMAND when the packages are there; else says that the
#                                    site is not built, and succeeds
#   when_ready.sh --test COMMAND...   COMMAND when the packages are there; else skips
#   when_ready.sh --skip REASON       skips for REASON
# A skip says why on standard output and in $VEXA_SKIP_NOTE (the summary of make test reads it)
# and ends with status 77, the test's skip code.
web=$(dirname "$0")/..
how=$1
shift
reason="the site's npm packages are not installed or not all of them (npm ci --prefix web)"
# Every package that web/package.json names, at the version it pins.
installed() {
  node -e '
    const fs = require("fs"), web = process.argv[1];
    const wanted = JSON.parse(fs.readFileSync(web + "/package.json"));
    const all = {...wanted.dependencies, ...wanted.devDependencies};
    for (const [name, version] of Object.entries(all)) {
      const file = web + "/node_modules/" + name + "/package.json";
      const exact = /^[0-9]+[.][0-9]+[.][0-9]+$/.test(version);
      if (!fs.existsSync(file) || (exact && JSON.parse(fs.readFileSync(file)).version !== version))
        process.exit(1);
    }' "$web" 2>/dev/null
}
if [ "$how" = --skip ]; then
  reason=$1
elif installed; then
  exec "$@"
elif [ "$how" = --build ]; then
  echo "the browser edition is not built: $reason"
  exit 0
fi
echo "browser tests skipped: $reason"
if [ -n "${VEXA_SKIP_NOTE:-}" ]; then
  echo "browser tests skipped: $reason" >"$VEXA_SKIP_NOTE"
fi
exit 77
