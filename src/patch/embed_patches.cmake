# SPDX-License-Identifier: GPL-3.0-or-later
# Writes OUT, a C++ source that holds each of FILES (the factory patches, in order) as a raw
# string, so that every program carries the one bank without looking for files at run time.
#   cmake -DOUT=factory_files.cpp -DFILES="a.bvpatch;b.bvpatch" -P embed_patches.cmake
set(body "// Generated from the factory patch files; edit those instead.\n#include \"patch/factory.h\"\n\nnamespace patch {\n\nconst std::vector<FactoryFile>& FactoryFiles() {\n    static const std::vector<FactoryFile> files{\n")
foreach(file IN LISTS FILES)
    file(READ "${file}" text)
    get_filename_component(name "${file}" NAME)
    string(FIND "${text}" ")bvpatch\"" clash)
    if(NOT clash EQUAL -1)
        message(FATAL_ERROR "${file} holds the text that ends its raw string")
    endif()
    string(APPEND body "        {\"${name}\", R\"bvpatch(${text})bvpatch\"},\n")
endforeach()
string(APPEND body "    };\n    return files;\n}\n\n} // namespace patch\n")
file(WRITE "${OUT}.new" "${body}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
