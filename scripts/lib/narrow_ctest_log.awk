# Keeps ctest's progress lines within 120 columns. ctest pads every result line with dots to
# the longest test name of the run (some of which carry a test's parameters), and has no
# option for the width: here the status starts at column 90, or after a name cut to fit, and
# a parameterised case is shown by its own name without the printed parameter.
# Other lines pass through unchanged (the final list of failed tests keeps the full names).
BEGIN { width = 120; status_column = 90 }
{
  if (match($0, /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /)) {
    prefix = substr($0, 1, RLENGTH)
    rest = substr($0, RLENGTH + 1)
    # The padding: the last run of dots before the status ("   Passed", "***Failed").
    cut = 0
    tail = rest
    offset = 0
    while (match(tail, / \.+(   |\*\*\*)/)) {
      cut = offset + RSTART
      dots_end = offset + RSTART + RLENGTH - 3
      offset += RSTART + RLENGTH - 1
      tail = substr(rest, offset + 1)
    }
    if (cut > 0) {
      name = substr(rest, 1, cut - 1)
      # A parameter's printed value, after the case's own name: shown in full on failure.
      sub(/  # GetParam\(\) = .*$/, "", name)
      status = substr(rest, dots_end)
      room = width - length(prefix) - length(status) - 4
      if (length(name) > room) name = substr(name, 1, room - 3) "..."
      fill = status_column - length(prefix) - length(name) - 1
      if (fill < 3) fill = 3
      dots = sprintf("%" fill "s", "")
      gsub(/ /, ".", dots)
      $0 = prefix name " " dots status
    }
  } else if ($0 ~ /^ +Start +[0-9]+: /) {
    sub(/  # GetParam\(\) = .*$/, "")
    if (length($0) > width) $0 = substr($0, 1, width - 3) "..."
  }
  print
  fflush()
}
