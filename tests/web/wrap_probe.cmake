# cmake -DSCRIPT=<probe.js> -DOUTPUT=<probe.html> -P wrap_probe.cmake
# The probe's script, its module inside (SINGLE_FILE), as one page.
file(READ ${SCRIPT} script)
file(WRITE ${OUTPUT} "<!doctype html>\n<meta charset=\"utf-8\">\n<title>KAMREL probe</title>\n<script>\n${script}\n</script>\n")
