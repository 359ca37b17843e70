# The string literals of C++ sources, outside comments, one a line as
# FILE:LINE: TEXT; literals with only blanks between them are one, as the
# compiler joins them, and an escaped newline or tab reads as a space.
#   awk -f tests/string_literals.awk FILE...
function flush() {
  if (have) print FILENAME ":" start ": " text
  have = 0; text = ""
}
FNR == 1 { if (NR > 1) flush(); state = "code" }
{
  line = $0; n = length(line); i = 1
  if (state == "string") state = "code"   # an unterminated literal ends
  while (i <= n) {
    c = substr(line, i, 1)
    if (state == "comment") {
      if (substr(line, i, 2) == "*/") { state = "code"; i += 2 } else i++
      continue
    }
    if (substr(line, i, 2) == "//") break
    if (substr(line, i, 2) == "/*") { state = "comment"; i += 2; continue }
    if (c == "'") {
      j = i + 1
      while (j <= n && substr(line, j, 1) != "'") j += (substr(line, j, 1) == "\\") ? 2 : 1
      i = j + 1; gap = 0; flush(); continue
    }
    if (c == "\"") {
      j = i + 1; piece = ""
      while (j <= n && substr(line, j, 1) != "\"") {
        d = substr(line, j, 1)
        if (d == "\\") { e = substr(line, j + 1, 1); piece = piece (e == "n" || e == "t" ? " " : e); j += 2 }
        else { piece = piece d; j++ }
      }
      if (!have) { have = 1; start = FNR }
      text = text piece
      i = j + 1; continue
    }
    if (c != " " && c != "\t") flush()
    i++
  }
}
END { flush() }
