# The audio library layer over libopenmpt.
tamrix_test(bass_test platform)
