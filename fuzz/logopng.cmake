tamrix_fuzz(logopng assetgen_png)
