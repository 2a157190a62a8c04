# The hall: the synced show's schedule.
tamrix_test(schedule_test app)
