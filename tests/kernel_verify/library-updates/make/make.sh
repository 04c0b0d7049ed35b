#!/bin/sh
# Rebuilds the PDF files of library-updates/ with PDFBox 2 and iText 5.
# Needs the Debian 12 packages libpdfbox2-java libitext5-java libbcprov-java libbcpkix-java
# libcommons-logging-java and a JDK (openjdk-17-jdk-headless); the keys beside this script
# (signer.*, tsa.*) sign the files, ../tsa-root.pem issued tsa.pem.
# The signatures carry the signing time, so every run writes different bytes: check the new
# files with `ctest -R LibraryUpdates` before committing them.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=$(cd "$here/.." && pwd)
cp=""
for j in pdfbox2 fontbox2 itext5 bcprov bcpkix bcutil commons-logging; do
  cp="$cp:/usr/share/java/$j.jar"
done
cp=${cp#:}
build=$(mktemp -d)
trap 'rm -rf "$build"; rm -f "$out"/.tmp-*.pdf' EXIT
javac -d "$build" -cp "$cp" "$here/Make.java"
java -cp "$cp:$build" Make "$here" "$out"
