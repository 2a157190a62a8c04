tamrix_fuzz(display drive)
