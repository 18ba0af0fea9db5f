# SPDX-License-Identifier: Apache-2.0
# The command registry, consoles and the console socket.
wxr_add_test(cmd_registry_test registry_test.cpp LABELS cmd)
wxr_add_test(cmd_registry_console_test registry_console_test.cpp LABELS cmd concurrency)
target_compile_definitions(cmd_registry_console_test PRIVATE WXRCTL="$<TARGET_FILE:wxrctl>")
add_dependencies(cmd_registry_console_test wxrctl)
wxr_add_test(cmd_registry_concurrency_test registry_concurrency_test.cpp LABELS cmd concurrency)
