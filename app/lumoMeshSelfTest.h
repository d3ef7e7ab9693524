#ifndef LUMO_MESH_SELF_TEST_H
#define LUMO_MESH_SELF_TEST_H

#include "QMarker/ui/lumoMarkerText.h"

#include <glm/glm.hpp>

#include <iostream>
#include <string>

class ObjLoader;

// Start-up check of the OBJ reader and the triangle routines: `loader`
// reads `objPath` ("cabeca.obj"), a report per mesh goes into `outPath`
// ("e1Out.txt", replaced once complete; a symbolic link of that name is not
// written through, and a report that cannot be written is named on the
// standard error stream) and diagnostics go to `console`. True when the mesh
// file was read.
bool runMeshSelfTest(ObjLoader& loader, const std::string& objPath = "cabeca.obj",
                     const std::string& outPath = "e1Out.txt", std::ostream& console = std::cout);

// Point the test measures against.
glm::vec3 meshSelfTestPoint();

#endif
