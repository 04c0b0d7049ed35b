#!/bin/sh
# Rebuilds the PDF files of library-updates/ with PDFBox 2, iText 5 and LibreOffice.
# Needs the Debian 12 packages libpdfbox2-java libitext5-java libbcprov-java libbcpkix-java
# libcommons-logging-java, a JDK (openjdk-17-jdk-headless) and libreoffice-writer-nogui (which
# exports lo-form.fodt as a tagged PDF form); the keys beside this script (signer.*, tsa.*)
# sign the files, ../tsa-root.pem issued tsa.pem.
# Usage: make.sh [group...]   (the groups are the case methods of Make.java; none: all of them)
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
opts='{"UseTaggedPDF":{"type":"boolean","value":"true"},"ExportFormFields":{"type":"boolean","value":"true"}}'
soffice --headless --norestore "-env:UserInstallation=file://$build/profile" \
  --convert-to "pdf:writer_pdf_Export:$opts" --outdir "$build" "$here/lo-form.fodt" >/dev/null
java -cp "$cp:$build" Make "$here" "$out" "$build/lo-form.pdf" "$@"
