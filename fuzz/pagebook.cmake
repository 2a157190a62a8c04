tamrix_fuzz(pagebook pagetext resfs lzrw3)
