tamrix_fuzz(reload app)
