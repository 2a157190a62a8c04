# The program on missing, damaged and special data: its lines, statuses and
# frames.
tamrix_test(damaged_test drive)
