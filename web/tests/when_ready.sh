#!/bin/sh
# The browser edition's build and tests, run only where they can be: the site's npm packages
# (npm ci --prefix web) are looked for each time, so that installing them is enough for the next
# make test, without a new configure.
#   when_ready.sh --build COMMAND...  COMMAND when the packages are there; else says that the
#                                    site is not built, and succeeds
#   when_ready.sh --test COMMAND...   COMMAND when the packages are there; else skips
#   when_ready.sh --skip REASON       skips for REASON
# A skip says why on standard output and in $VEXA_SKIP_NOTE (the summary of make test reads it)
# and ends with status 77, the test's skip code.
web=$(dirname "$0")/..
how=$1
shift
reason="the site's npm packages are not installed (npm ci --prefix web)"
if [ "$how" = --skip ]; then
  reason=$1
elif [ -d "$web/node_modules/puppeteer-core" ] && [ -d "$web/node_modules/@xterm/xterm" ]; then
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
