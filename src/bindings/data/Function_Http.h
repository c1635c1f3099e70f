// The HTTP and JSON built-ins of the "File.." group, registered between the
// file, INI and registry ones and the file-system ones.
#pragma once

void Function_Http_Init();
