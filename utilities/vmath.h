#ifndef VMATH_H
#define VMATH_H

// vmath: header-only vector, matrix, quaternion and box templates (namespace
// vmath). Matrices are stored column by column; equality is within kEpsilon.

#include "utilities/vmathCore.h"
#include "utilities/vmathVector.h"
#include "utilities/vmathMatrix3.h"
#include "utilities/vmathMatrix4.h"
#include "utilities/vmathQuaternion.h"
#include "utilities/vmathBox3.h"

#endif // VMATH_H
