// Holds the shared precompiled headers (cmake/vekt.cmake); compiles to nothing.
