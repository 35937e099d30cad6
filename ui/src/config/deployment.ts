// The deployment's addresses, fixed when the interface is built: the shared data
// repository's web page (its clone address is the page with ".git") and the downloads
// page the version-drift banner opens.
declare const __VELTRIX_DATA_REPOSITORY_URL__: string;
declare const __VELTRIX_DOWNLOADS_URL__: string;

export const dataRepositoryUrl: string = __VELTRIX_DATA_REPOSITORY_URL__;
export const dataRepositoryCloneUrl = `${dataRepositoryUrl}.git`;
export const downloadsUrl: string = __VELTRIX_DOWNLOADS_URL__;

// Where a set-up script clones the data repository, below the home folder.
export const DEFAULT_FOLDER_NAME = "VelData";
