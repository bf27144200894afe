// Date conversion while archives are counted: plain arithmetic on the counting thread, glibc's elsewhere.
#pragma once

namespace pelmak {

// libarchive converts the date of every entry header with mktime() (and the
// extended times of RAR 4 with localtime_r() too). glibc runs both under one
// process-wide lock, so counting threads wait on each other for dates that
// counting never reads. While an UnreadDates lives on a thread, those two
// calls on that thread convert as if the zone were UTC, with no lock; on every
// other thread, and on this one before and after, they are glibc's own.
// Nothing read while one is alive may depend on an entry's date.
class UnreadDates {
 public:
  UnreadDates();
  ~UnreadDates();
  UnreadDates(const UnreadDates&) = delete;
  UnreadDates& operator=(const UnreadDates&) = delete;

  // Whether one is alive on the calling thread.
  static bool Active();

 private:
  bool outer_;
};

}  // namespace pelmak
