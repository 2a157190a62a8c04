tamrix_fuzz(unpack lzrw3)
tamrix_fuzz(roundtrip lzrw3)
tamrix_fuzz(archive resfs)
