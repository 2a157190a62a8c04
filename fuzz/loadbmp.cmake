tamrix_fuzz(loadbmp render resfs lzrw3)
