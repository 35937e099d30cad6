# The two entry points a newcomer needs; each installs what is missing first.
.PHONY: run test build
run:
	@bash scripts/run.sh
test:
	@bash scripts/test.sh
build:
	@bash scripts/setup.sh && bash scripts/build.sh
