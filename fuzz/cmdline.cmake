tamrix_fuzz(cmdline app)
