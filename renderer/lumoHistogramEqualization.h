#include "model/lumoHistogramEqualization.h"
