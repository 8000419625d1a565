# make_pdf WORD FILE: writes a one-page PDF whose text is WORD as a hex string,
# so the word is not in the file's raw bytes: only its converted text holds it.
make_pdf() {
  local hex content pdf xref i
  hex=$(printf '%s' "$1" | od -An -tx1 | tr -d ' \n' | tr a-f A-F)
  content="BT /F1 24 Tf 72 700 Td <$hex> Tj ET"$'\n'
  local objects=(
    "<< /Type /Catalog /Pages 2 0 R >>"
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>"
    "<< /Length ${#content} >>"$'\n'"stream"$'\n'"${content}endstream"
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
  )
  pdf="%PDF-1.4"$'\n'
  xref="xref"$'\n'"0 6"$'\n'"0000000000 65535 f "$'\n'
  for i in 0 1 2 3 4; do
    xref+=$(printf '%010d 00000 n ' "${#pdf}")$'\n'
    pdf+="$((i + 1)) 0 obj"$'\n'"${objects[i]}"$'\n'"endobj"$'\n'
  done
  local at=${#pdf}
  pdf+="${xref}trailer"$'\n'"<< /Size 6 /Root 1 0 R >>"$'\n'"startxref"$'\n'"$at"$'\n'"%%EOF"$'\n'
  LC_ALL=C printf '%s' "$pdf" > "$2"
}
