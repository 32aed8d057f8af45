# Writes about `bytes` bytes of mixed text-like data (log lines, CSV rows,
# prose, code) to standard output. The same seed always gives the same bytes
# for the same awk.
BEGIN {
  srand(seed ? seed : 7)
  n = split("the of and to in is that for it as was with be by on not he this are or his " \
            "from at which but have an they you were her she there been one all we their has " \
            "would when if so no will more out up into do any your what some can only other " \
            "time new could about than then now its also two after first may over such most " \
            "file part group split restore disk copy size buffer stream block header record " \
            "memory console answer path name table index value number length offset byte text " \
            "system program library command engine layer kernel page cache write read open " \
            "close delete create append check test build release measure median ratio figure " \
            "machine network server client request response status error warning message", words, " ")
  split("INFO WARN DEBUG ERROR INFO INFO DEBUG INFO", levels, " ")
  split("GET POST GET GET PUT DELETE GET HEAD", verbs, " ")
  split("alpha beta gamma delta epsilon zeta eta theta iota kappa", ids, " ")
  total = 0
  while (total < bytes) {
    kind = rand()
    if (kind < 0.35) {
      line = sprintf("2026-12-15 %02d:%02d:%02d.%03d %-5s [worker-%d] %s /api/v1/%s/%d status=%d bytes=%d",
                     int(rand() * 24), int(rand() * 60), int(rand() * 60), int(rand() * 1000),
                     levels[1 + int(rand() * 8)], int(rand() * 16), verbs[1 + int(rand() * 8)],
                     ids[1 + int(rand() * 10)], int(rand() * 100000),
                     (rand() < 0.9 ? 200 : 404), int(rand() * rand() * 65536))
    } else if (kind < 0.60) {
      line = sprintf("%d,%s,%s,%.2f,%d,%s", int(rand() * 1000000), ids[1 + int(rand() * 10)],
                     words[1 + int(rand() * rand() * n)], rand() * 10000, int(rand() * 50),
                     (rand() < 0.5 ? "true" : "false"))
    } else if (kind < 0.85) {
      count = 6 + int(rand() * 14)
      line = ""
      for (i = 0; i < count; i++) line = line (i ? " " : "") words[1 + int(rand() * rand() * n)]
      line = toupper(substr(line, 1, 1)) substr(line, 2) "."
    } else {
      line = sprintf("    if (%s > %d) return %s_%s(%s, %d);", words[1 + int(rand() * n)],
                     int(rand() * 4096), words[1 + int(rand() * n)], ids[1 + int(rand() * 10)],
                     words[1 + int(rand() * n)], int(rand() * 256))
    }
    print line
    total += length(line) + 1
  }
}
