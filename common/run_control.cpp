/*
 * Turns a caught exception into a Failure by throwing it again and sorting it by type, the
 * specific types before std::exception.
 */
#include "common/run_control.h"

#include <cerrno>
#include <new>
#include <stdexcept>
#include <system_error>

namespace rp {

Failure FailureFromException(std::exception_ptr error, const std::string& path) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return MakeFailure(ENOMEM, path);
  } catch (const std::length_error&) {
    return MakeFailure(ENOMEM, path);
  } catch (const std::system_error& e) {
    // Codes of these two categories are errno values here, which MakeFailure() takes; another
    // category's number would be misread, so its text is kept instead.
    if (e.code().category() == std::generic_category() || e.code().category() == std::system_category())
      return MakeFailure(e.code().value(), path);
    return {FailureKind::Other, e.what(), path};
  } catch (const std::exception& e) {
    return {FailureKind::Other, e.what(), path};
  } catch (...) {
    return MakeFailure(EIO, path);
  }
}

}  // namespace rp
