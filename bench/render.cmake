tamrix_bench(render render pagetext resfs lzrw3)
