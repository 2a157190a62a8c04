# Start-up when memory runs out: the program's allocations are routed
# through wrappers that fail on request.
tamrix_test(app_alloc_test drive)
target_link_options(app_alloc_test PRIVATE -Wl,--wrap=malloc -Wl,--wrap=calloc)
