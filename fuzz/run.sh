#!/bin/sh
# Builds the fuzz targets with clang in build-fuzz and runs each for N seconds
# (default 20): fuzz/run.sh [seconds]
set -eu
seconds="${1:-20}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRB_CORE_ONLY=ON -DRB_FUZZ=ON -DRB_WITH_QT=OFF -DRB_WITH_TESTS=OFF >/dev/null
cmake --build "$build" -j2 \
  --target fuzz_split_text fuzz_gbk fuzz_ini fuzz_catalog_parser fuzz_engine_responses \
  fuzz_video_catalog fuzz_list_restore fuzz_version_record fuzz_zip_check \
  fuzz_fetch_cache

status=0
# name:max_len. The engine's inputs carry whole response bodies; catalogs
# and lists are given room to find what grows with size (memory, time).
for entry in split_text:4096 gbk:4096 ini:1048576 catalog_parser:4194304 engine_responses:65536 \
  video_catalog:4194304 list_restore:2097152 version_record:65536 zip_check:1048576 \
  fetch_cache:2097152; do
  name="${entry%%:*}"
  max_len="${entry#*:}"
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  # Seeds: a few typical inputs, so the fuzzer starts from real shapes.
  cp "$root/fuzz/seeds/$name/"* "$corpus/" 2>/dev/null || true
  # And large hostile shapes made here (not kept in the tree): a body of
  # nothing but separators, a list of sixteen thousand sections.
  case $name in
    catalog_parser | video_catalog)
      python3 -c 'import sys; sys.stdout.write("|" * 2000000)' >"$corpus/big-separators"
      python3 -c 'import sys; sys.stdout.write("a|b|c\r\n" * 300000)' >"$corpus/big-lines" ;;
    version_record)
      python3 -c 'import sys; sys.stdout.write("|" * 65536)' >"$corpus/all-separators" ;;
    list_restore | ini)
      python3 -c 'import sys; sys.stdout.buffer.write(b"[\xbc\xc7\xc2\xbc1]\r\n\xbc\xc7\xc2\xbc=16000\r\n" + b"".join(b"[\xd7\xca\xd4\xb4\xb1\xed%d]\r\nk=v\r\n" % i for i in range(1, 16001)))' \
        >"$corpus/big-list" ;;
  esac
  echo "== fuzz_$name for ${seconds}s"
  # A memory blow-up or an input that hangs is a finding too.
  if ! (cd "$build" && "$build/bin/fuzz_$name" -max_total_time="$seconds" -max_len="$max_len" \
      -rss_limit_mb=1024 -timeout=20 -print_final_stats=1 "$corpus" \
      2>"$build/fuzz_$name.log"); then
    status=1
    tail -n 40 "$build/fuzz_$name.log"
    echo "fuzz_$name FAILED (crash input in $build)"
  else
    grep -E "^stat::number_of_executed_units|^Done" "$build/fuzz_$name.log" || true
  fi
done
exit $status
