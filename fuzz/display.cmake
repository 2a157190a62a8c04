tamrix_fuzz(display display)
