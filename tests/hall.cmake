# The hall: the synced show's schedule.
tamrix_test(schedule_test app)
# The wall clock of the platform layer.
tamrix_test(wallclock_test platform)
# Live fields ticking over the page book.
tamrix_test(livefields_test app)
# The synced show and live fields run on the headless host.
tamrix_test(hall_test drive)
