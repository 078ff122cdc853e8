/* The one error path glibc's float sine and cosine call: an infinite
 * argument. The result is a NaN, as the C library's would be. */
#include <errno.h>

float __math_invalidf(float x)
{
    errno = EDOM;
    return (x - x) / (x - x);
}
